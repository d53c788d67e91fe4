SELECT
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END) FROM till_entries WHERE method = 'cash') AS cash_balance,
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE 0 END) FROM till_entries WHERE date(date) = date('now','localtime')) AS today_income,
  (SELECT SUM(CASE WHEN direction = 'out' THEN amount ELSE 0 END) FROM till_entries WHERE date(date) = date('now','localtime')) AS today_expense,
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE 0 END) FROM till_entries WHERE strftime('%Y-%m', date) = strftime('%Y-%m','now','localtime')) AS month_income,
  (SELECT SUM(CASE WHEN direction = 'out' THEN amount ELSE 0 END) FROM till_entries WHERE strftime('%Y-%m', date) = strftime('%Y-%m','now','localtime')) AS month_expense
