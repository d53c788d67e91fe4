SELECT * FROM v_phone_timeline WHERE phone_id = $1 ORDER BY date DESC
