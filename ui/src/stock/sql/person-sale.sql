SELECT id, contact_name, contact_phone, date
  FROM sales
 WHERE phone_id = $1 AND deleted_at IS NULL
 ORDER BY date DESC
 LIMIT 1
