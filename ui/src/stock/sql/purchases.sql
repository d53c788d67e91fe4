SELECT a.id, a.date, a.phone_id, a.price, a.payment_method, p.imei1,
       COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label, c.full_name AS contact_name
  FROM acquisitions a
  JOIN phones p ON p.id = a.phone_id
  LEFT JOIN brands b ON b.id = p.brand_id
  LEFT JOIN contacts c ON c.id = a.contact_id
 WHERE a.deleted_at IS NULL AND p.status != 'sold'
 ORDER BY a.date DESC
 LIMIT 300
