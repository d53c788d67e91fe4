SELECT
  COALESCE(SUM(CASE WHEN method = 'cash' THEN CASE WHEN direction = 'in' THEN amount ELSE -amount END END), 0) AS cash_balance,
  COALESCE(SUM(CASE WHEN direction = 'in' AND substr(date, 1, 10) = $1 THEN amount END), 0) AS today_income,
  COALESCE(SUM(CASE WHEN direction <> 'in' AND substr(date, 1, 10) = $1 THEN amount END), 0) AS today_expense,
  COALESCE(SUM(CASE WHEN direction = 'in' AND substr(date, 1, 7) = substr($1, 1, 7) THEN amount END), 0) AS month_income,
  COALESCE(SUM(CASE WHEN direction <> 'in' AND substr(date, 1, 7) = substr($1, 1, 7) THEN amount END), 0) AS month_expense
FROM till_entries
