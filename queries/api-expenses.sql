SELECT e.* FROM expenses e
WHERE e.deleted_at IS NULL
  AND ($1 IS NULL OR e.phone_id = $1)
  AND ($2 IS NULL OR e.acquisition_id = $2)
ORDER BY e.date DESC, e.id DESC
LIMIT 500
