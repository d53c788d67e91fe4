SELECT strftime('%Y-%m', sale_date) AS ym, SUM(net_profit) AS profit
FROM v_phone_profit
WHERE sale_date >= date('now','localtime','start of month','-5 months')
GROUP BY ym
ORDER BY ym
