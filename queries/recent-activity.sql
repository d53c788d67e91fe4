SELECT t.phone_id, t.date, t.event_type, t.ref_id, t.amount, t.note,
  COALESCE(b.name || ' ' || p.model, 'Telefon #' || t.phone_id) AS label
FROM v_phone_timeline t
JOIN phones p ON p.id = t.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
WHERE p.deleted_at IS NULL
ORDER BY t.date DESC
LIMIT $1
