SELECT
  (SELECT SUM(price) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS daily_revenue,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE date(sale_date) = date('now','localtime')) AS daily_profit,
  (SELECT SUM(commission_amount) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL AND payment_method = 'pos') AS pos_commission,
  (SELECT SUM(amount) FROM expenses WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS total_expenses,
  (SELECT COUNT(*) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS sales_count,
  (SELECT phone_count FROM v_stock_value) AS total_stock
