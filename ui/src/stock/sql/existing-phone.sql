SELECT p.id, p.status, p.brand_id, p.model, p.color, p.storage_gb, p.cosmetic_grade, p.region,
       p.battery_health, p.etiket_numarasi,
       (SELECT s.price FROM sales s WHERE s.phone_id = p.id AND s.deleted_at IS NULL
         ORDER BY s.date DESC LIMIT 1) AS last_sale_price,
       (SELECT s.date FROM sales s WHERE s.phone_id = p.id AND s.deleted_at IS NULL
         ORDER BY s.date DESC LIMIT 1) AS last_sale_date
  FROM phones p
 WHERE (p.imei1 = $1 OR p.imei2 = $1) AND p.deleted_at IS NULL
 LIMIT 1
