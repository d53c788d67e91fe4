-- The six figures of every month named in ?1, a JSON list of month keys ("2025-03"). Each source is
-- read once and grouped by the very key a single month's filter would compare, so a month counts
-- exactly the rows strftime('%Y-%m', date) = its key would pick; a month without rows of a source
-- gets 0 from it.
WITH wanted(k) AS (SELECT value FROM json_each(?1)),
bought AS (
  SELECT strftime('%Y-%m', date) AS k, SUM(price) AS total, COUNT(*) AS n
  FROM acquisitions WHERE deleted_at IS NULL AND strftime('%Y-%m', date) IN (SELECT k FROM wanted)
  GROUP BY 1
),
sold AS (
  SELECT strftime('%Y-%m', date) AS k, SUM(price) AS total, COUNT(*) AS n
  FROM sales WHERE deleted_at IS NULL AND strftime('%Y-%m', date) IN (SELECT k FROM wanted)
  GROUP BY 1
),
earned AS (
  SELECT strftime('%Y-%m', sale_date) AS k, SUM(net_profit) AS total
  FROM v_phone_profit WHERE strftime('%Y-%m', sale_date) IN (SELECT k FROM wanted)
  GROUP BY 1
),
spent AS (
  SELECT strftime('%Y-%m', date) AS k, SUM(amount) AS total
  FROM expenses WHERE deleted_at IS NULL AND strftime('%Y-%m', date) IN (SELECT k FROM wanted)
  GROUP BY 1
)
SELECT w.k AS month_key,
  COALESCE(bought.total, 0) AS total_purchases,
  COALESCE(sold.total, 0) AS total_sales,
  COALESCE(earned.total, 0) AS total_profit,
  COALESCE(spent.total, 0) AS total_expenses,
  COALESCE(sold.n, 0) AS phones_sold,
  COALESCE(bought.n, 0) AS phones_bought
FROM wanted w
LEFT JOIN bought ON bought.k = w.k
LEFT JOIN sold ON sold.k = w.k
LEFT JOIN earned ON earned.k = w.k
LEFT JOIN spent ON spent.k = w.k
