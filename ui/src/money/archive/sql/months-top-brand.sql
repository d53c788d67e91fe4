-- The brand with the highest summed net profit in each month named in ?1 (a JSON list of month
-- keys), phones without a brand as "Diğer". A month without a sale has no row. Between brands of
-- equal profit no rule decides, as with ORDER BY profit DESC LIMIT 1 over a single month.
WITH brand_profit AS (
  SELECT strftime('%Y-%m', vp.sale_date) AS month_key, COALESCE(b.name, 'Diğer') AS brand, SUM(vp.net_profit) AS profit
  FROM v_phone_profit vp
  JOIN phones p ON p.id = vp.phone_id
  LEFT JOIN brands b ON b.id = p.brand_id
  WHERE strftime('%Y-%m', vp.sale_date) IN (SELECT value FROM json_each(?1))
  GROUP BY strftime('%Y-%m', vp.sale_date), COALESCE(b.name, 'Diğer')
)
SELECT month_key, brand, profit
FROM (SELECT month_key, brand, profit, ROW_NUMBER() OVER (PARTITION BY month_key ORDER BY profit DESC) AS place FROM brand_profit)
WHERE place = 1
