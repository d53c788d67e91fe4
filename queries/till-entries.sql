SELECT t.id, t.date, t.direction, t.method, t.amount, t.note, t.ref_type, t.ref_id,
  CASE
    WHEN t.ref_type = 'sale' THEN (
      SELECT COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id)
      FROM sales s JOIN phones p ON p.id = s.phone_id LEFT JOIN brands b ON b.id = p.brand_id
      WHERE s.id = t.ref_id)
    WHEN t.ref_type = 'acquisition' THEN (
      SELECT COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id)
      FROM acquisitions a JOIN phones p ON p.id = a.phone_id LEFT JOIN brands b ON b.id = p.brand_id
      WHERE a.id = t.ref_id)
  END AS phone_label,
  CASE
    WHEN t.ref_type = 'sale' THEN (
      SELECT p.imei1 FROM sales s JOIN phones p ON p.id = s.phone_id WHERE s.id = t.ref_id)
    WHEN t.ref_type = 'acquisition' THEN (
      SELECT p.imei1 FROM acquisitions a JOIN phones p ON p.id = a.phone_id WHERE a.id = t.ref_id)
  END AS imei
FROM till_entries t
ORDER BY t.date ASC, t.id ASC
