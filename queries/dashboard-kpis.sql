SELECT
  (SELECT COUNT(*) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS today_sales_count,
  (SELECT SUM(price) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS today_sales_total,
  (SELECT phone_count FROM v_stock_value) AS stock_count,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE strftime('%Y-%m', sale_date) = strftime('%Y-%m', 'now', 'localtime')) AS month_profit,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE date(sale_date) >= date('now','localtime','weekday 0','-6 days')) AS week_profit,
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END) FROM till_entries WHERE method = 'cash') AS cash_balance,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL) AS total_phones,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime')) AS pending_warranty,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE date(sale_date) = date('now','localtime')) AS today_profit,
  (SELECT total_value FROM v_stock_value) AS stock_value,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime') AND date(warranty_until) <= date('now','localtime','+30 days')) AS warranty_soon,
  (SELECT SUM(price - amount_paid) FROM sales WHERE deleted_at IS NULL AND amount_paid < price) AS pending_collection
