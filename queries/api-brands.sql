SELECT * FROM brands ORDER BY sort_order
