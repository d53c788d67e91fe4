SELECT COALESCE(b.name,'Diğer') AS brand, SUM(vp.net_profit) AS profit
FROM v_phone_profit vp
JOIN phones p ON p.id = vp.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
WHERE strftime('%Y-%m', vp.sale_date) = ?
GROUP BY brand
ORDER BY profit DESC LIMIT 1
