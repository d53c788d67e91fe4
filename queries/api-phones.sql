SELECT p.id, p.imei1, p.imei2, b.name AS brand_name, p.model AS model_name, p.color, p.storage_gb,
  p.cosmetic_grade, p.battery_health, p.status, p.region, p.notes, p.etiket_numarasi, p.warranty_until,
  p.current_acquisition_id,
  (SELECT c.total_cost FROM v_phone_cost c WHERE c.acquisition_id = p.current_acquisition_id) AS total_cost
FROM phones p
LEFT JOIN brands b ON b.id = p.brand_id
WHERE p.deleted_at IS NULL AND p.status != 'sold'
  AND ($1 = 'all' OR p.status = $1)
  AND ($2 = '' OR p.imei1 LIKE '%' || $2 || '%'
       OR (COALESCE(b.name,'') || ' ' || COALESCE(p.model,'')) LIKE '%' || $2 || '%'
       OR p.color LIKE '%' || $2 || '%')
  AND ($3 = '' OR p.etiket_numarasi LIKE '%' || $3 || '%')
ORDER BY p.id DESC
LIMIT 500
