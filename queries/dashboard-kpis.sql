SELECT
  (SELECT COUNT(*) FROM sales WHERE date >= date('now','localtime') AND date < date('now','localtime','+1 day') AND deleted_at IS NULL) AS today_sales_count,
  (SELECT SUM(price) FROM sales WHERE date >= date('now','localtime') AND date < date('now','localtime','+1 day') AND deleted_at IS NULL) AS today_sales_total,
  (SELECT phone_count FROM v_stock_value) AS stock_count,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE sale_date >= date('now','localtime','start of month') AND sale_date < date('now','localtime','start of month','+1 month')) AS month_profit,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE sale_date >= date('now','localtime','weekday 0','-6 days')) AS week_profit,
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END) FROM till_entries WHERE method = 'cash') AS cash_balance,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL) AS total_phones,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime')) AS pending_warranty,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE sale_date >= date('now','localtime') AND sale_date < date('now','localtime','+1 day')) AS today_profit,
  (SELECT total_value FROM v_stock_value) AS stock_value,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime') AND date(warranty_until) <= date('now','localtime','+30 days')) AS warranty_soon,
  (SELECT SUM(price - amount_paid) FROM sales INDEXED BY idx_sales_pending_payment WHERE deleted_at IS NULL AND amount_paid < price) AS pending_collection
