SELECT date(sale_date) AS d, SUM(net_profit) AS profit
FROM v_phone_profit
WHERE strftime('%Y-%m', sale_date) = strftime('%Y-%m','now','localtime')
GROUP BY d
ORDER BY d
