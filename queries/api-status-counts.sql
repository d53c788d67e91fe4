SELECT status, COUNT(*) AS n FROM phones
WHERE deleted_at IS NULL AND status != 'sold'
GROUP BY status
