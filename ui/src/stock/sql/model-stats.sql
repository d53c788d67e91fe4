SELECT (SELECT CAST(AVG(a.price) AS INTEGER) FROM acquisitions a JOIN phones p ON p.id = a.phone_id
         WHERE p.model = $1 AND a.deleted_at IS NULL) AS buy_avg,
       (SELECT CAST(AVG(s.price) AS INTEGER) FROM sales s JOIN phones p ON p.id = s.phone_id
         WHERE p.model = $1 AND s.deleted_at IS NULL) AS sell_avg,
       (SELECT COUNT(*) FROM acquisitions a JOIN phones p ON p.id = a.phone_id
         WHERE p.model = $1 AND a.deleted_at IS NULL) AS n
