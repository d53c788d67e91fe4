SELECT p.*, b.name AS brand_name, p.model AS model_name,
       (SELECT c.total_cost FROM v_phone_cost c WHERE c.acquisition_id = p.current_acquisition_id) AS total_cost,
       (SELECT a.price FROM acquisitions a WHERE a.id = p.current_acquisition_id) AS purchase_price
  FROM phones p
  LEFT JOIN brands b ON b.id = p.brand_id
 WHERE p.id = $1
