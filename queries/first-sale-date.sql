SELECT MIN(sale_date) FROM v_phone_profit
