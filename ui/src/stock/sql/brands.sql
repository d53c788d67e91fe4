SELECT id, name FROM brands ORDER BY sort_order
