WITH recent_profit AS MATERIALIZED (
  SELECT sale_date, net_profit FROM v_phone_profit
  WHERE sale_date >= min(date('now','localtime','start of month'), date('now','localtime','weekday 0','-6 days'))
)
SELECT
  sold_today.today_sales_count,
  sold_today.today_sales_total,
  stock.phone_count AS stock_count,
  profit.month_profit,
  profit.week_profit,
  cash.cash_balance,
  kept.total_phones,
  warranty.pending_warranty,
  profit.today_profit,
  stock.phone_value + COALESCE(stock_expenses.amount, 0) + COALESCE(stock_parts.cost, 0) AS stock_value,
  warranty.warranty_soon,
  pending.pending_collection
-- No subquery names an index: another program may drop one of ours at any time, and a statement
-- that names a missing index fails. likely() and unlikely() change no figure; they tell the planner
-- how many rows a condition keeps, so that with no statistics (as in a shop) it still walks the
-- small partial and covering indexes the figures are read from, and the statement runs without them.
FROM
  (SELECT COUNT(*) AS today_sales_count, SUM(price) AS today_sales_total
   FROM sales
   WHERE date >= date('now','localtime') AND date < date('now','localtime','+1 day') AND deleted_at IS NULL) AS sold_today,
  -- The stock's value is its phones' purchase prices plus what was spent on those purchases, read
  -- from each table once instead of two lookups per phone in stock.
  (SELECT COUNT(*) AS phone_count, COALESCE(SUM(a.price), 0) AS phone_value
   FROM phones p
   JOIN acquisitions a ON a.id = p.current_acquisition_id
   WHERE likely(p.status = 'in_stock') AND p.ownership = 'stock' AND likely(p.deleted_at IS NULL)
     AND likely(a.deleted_at IS NULL)) AS stock,
  (SELECT SUM(e.amount) AS amount
   FROM expenses e
   CROSS JOIN acquisitions a
   CROSS JOIN phones p
   WHERE a.id = e.acquisition_id AND p.current_acquisition_id = e.acquisition_id
     AND e.deleted_at IS NULL AND a.deleted_at IS NULL
     AND p.status = 'in_stock' AND p.ownership = 'stock' AND p.deleted_at IS NULL) AS stock_expenses,
  (SELECT SUM(pr.cost) AS cost
   FROM part_replacements pr
   CROSS JOIN acquisitions a
   CROSS JOIN phones p
   WHERE a.id = pr.acquisition_id AND p.current_acquisition_id = pr.acquisition_id
     AND a.deleted_at IS NULL
     AND p.status = 'in_stock' AND p.ownership = 'stock' AND p.deleted_at IS NULL) AS stock_parts,
  (SELECT
     SUM(CASE WHEN sale_date >= date('now','localtime','start of month') AND sale_date < date('now','localtime','start of month','+1 month') THEN net_profit END) AS month_profit,
     SUM(CASE WHEN sale_date >= date('now','localtime','weekday 0','-6 days') THEN net_profit END) AS week_profit,
     SUM(CASE WHEN sale_date >= date('now','localtime') AND sale_date < date('now','localtime','+1 day') THEN net_profit END) AS today_profit
   FROM recent_profit) AS profit,
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END) AS cash_balance
   FROM till_entries
   WHERE method = 'cash') AS cash,
  (SELECT COUNT(*) AS total_phones FROM phones WHERE deleted_at IS NULL) AS kept,
  (SELECT COUNT(*) AS pending_warranty,
     COUNT(CASE WHEN date(warranty_until) <= date('now','localtime','+30 days') THEN 1 END) AS warranty_soon
   FROM phones
   WHERE likely(deleted_at IS NULL) AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime')) AS warranty,
  (SELECT SUM(price - amount_paid) AS pending_collection
   FROM sales
   -- Every sale's date is text, so the date condition keeps them all; it lets the planner walk the
   -- partial index of the unpaid sales from its first entry instead of every live sale.
   WHERE likely(deleted_at IS NULL) AND amount_paid < price AND date >= '') AS pending
