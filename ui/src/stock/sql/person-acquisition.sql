SELECT id, contact_name, contact_phone, date FROM acquisitions WHERE id = $1
