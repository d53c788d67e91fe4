SELECT p.id AS phone_id,
  COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label,
  p.imei1, p.warranty_until
FROM phones p
LEFT JOIN brands b ON b.id = p.brand_id
WHERE p.deleted_at IS NULL
  AND p.status != 'sold'
  AND p.warranty_until IS NOT NULL
  AND date(p.warranty_until) >= date('now','localtime')
  AND ($1 = 0 OR date(p.warranty_until) <= date('now','localtime','+30 days'))
ORDER BY p.warranty_until ASC
