SELECT id, acquisition_id, category, amount, date
  FROM expenses
 WHERE acquisition_id = $1 AND deleted_at IS NULL
 ORDER BY date DESC
