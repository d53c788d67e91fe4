SELECT p.id, p.imei1, p.imei2, b.name AS brand_name, p.model AS model_name, p.color, p.storage_gb,
  p.cosmetic_grade, p.battery_health, p.status, p.region, p.notes, p.etiket_numarasi, p.warranty_until,
  p.current_acquisition_id,
  (SELECT c.total_cost FROM v_phone_cost c WHERE c.acquisition_id = p.current_acquisition_id) AS total_cost
FROM phones p
LEFT JOIN brands b ON b.id = p.brand_id
WHERE p.id = $1 AND p.deleted_at IS NULL
