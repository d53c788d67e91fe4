UPDATE expenses SET category = $2, amount = $3 WHERE id = $1
