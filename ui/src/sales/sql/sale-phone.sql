SELECT p.id,
       COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label,
       p.imei1,
       p.storage_gb,
       p.color,
       p.cosmetic_grade,
       p.region,
       a.price AS purchase_price,
       c.total_cost,
       p.warranty_until
FROM phones p
JOIN acquisitions a ON a.id = p.current_acquisition_id
JOIN v_phone_cost c ON c.acquisition_id = p.current_acquisition_id
LEFT JOIN brands b ON b.id = p.brand_id
WHERE p.id = $1
