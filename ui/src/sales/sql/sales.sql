-- The page of sales is chosen first, by date, and only its 300 rows then look up their profit,
-- customer and warranty: the profit's lookup per sale, made before the sort for every live sale,
-- cost most of the statement. The same rows come in the same order.
WITH listed AS (
  SELECT s.id
  FROM sales s
  JOIN phones p ON p.id = s.phone_id
  LEFT JOIN brands b ON b.id = p.brand_id
  LEFT JOIN contacts c ON c.id = s.contact_id
  WHERE s.deleted_at IS NULL
    AND ($1 = '' OR p.imei1 LIKE $2 OR (b.name || ' ' || p.model) LIKE $2 OR c.full_name LIKE $2)
  ORDER BY s.date DESC
  LIMIT 300
)
SELECT s.id,
       s.date,
       s.phone_id,
       s.price,
       s.amount_paid,
       s.payment_method,
       s.commission_amount,
       p.imei1,
       COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label,
       COALESCE(s.contact_name, c.full_name) AS customer_name,
       (SELECT vp.net_profit FROM v_phone_profit vp WHERE vp.sale_id = s.id) AS net_profit,
       w.months AS warranty_months,
       w.type AS warranty_type
FROM listed
JOIN sales s ON s.id = listed.id
JOIN phones p ON p.id = s.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
LEFT JOIN contacts c ON c.id = s.contact_id
LEFT JOIN warranties w ON w.sale_id = s.id AND w.voided_at IS NULL
ORDER BY s.date DESC
