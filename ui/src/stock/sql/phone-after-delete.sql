SELECT id, status FROM phones WHERE id = $1
