INSERT INTO expenses (phone_id, acquisition_id, category, amount) VALUES ($1, $2, $3, $4)
