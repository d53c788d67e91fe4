SELECT
  (SELECT COALESCE(SUM(price), 0) FROM acquisitions WHERE deleted_at IS NULL AND strftime('%Y-%m', date) = ?1) AS total_purchases,
  (SELECT COALESCE(SUM(price), 0) FROM sales WHERE deleted_at IS NULL AND strftime('%Y-%m', date) = ?1) AS total_sales,
  (SELECT COALESCE(SUM(net_profit), 0) FROM v_phone_profit WHERE strftime('%Y-%m', sale_date) = ?1) AS total_profit,
  (SELECT COALESCE(SUM(amount), 0) FROM expenses WHERE deleted_at IS NULL AND strftime('%Y-%m', date) = ?1) AS total_expenses,
  (SELECT COUNT(*) FROM sales WHERE deleted_at IS NULL AND strftime('%Y-%m', date) = ?1) AS phones_sold,
  (SELECT COUNT(*) FROM acquisitions WHERE deleted_at IS NULL AND strftime('%Y-%m', date) = ?1) AS phones_bought
