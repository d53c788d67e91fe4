SELECT id, type, full_name, phone_number
  FROM contacts
 WHERE deleted_at IS NULL AND (full_name LIKE $1 OR phone_number LIKE $1)
 ORDER BY id DESC
 LIMIT 6
