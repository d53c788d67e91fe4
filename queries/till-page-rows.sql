WITH period AS NOT MATERIALIZED (
  SELECT id, date
  FROM till_entries
  WHERE date >= CASE $1 WHEN 'today' THEN $2 WHEN 'week' THEN $3 WHEN 'month' THEN substr($2, 1, 7) ELSE '' END
    AND CASE $1 WHEN 'today' THEN substr(date, 1, 10) = $2
                WHEN 'week' THEN substr(date, 1, 10) >= $3
                WHEN 'month' THEN substr(date, 1, 7) = substr($2, 1, 7)
                ELSE 1 END
),
kept AS (
  SELECT id, date FROM period ORDER BY date DESC, id DESC LIMIT $5
),
oldest AS (
  SELECT date, id FROM kept ORDER BY date ASC, id ASC LIMIT 1
),
later AS (
  SELECT t.id,
         SUM(CASE WHEN t.direction = 'in' THEN t.amount ELSE -t.amount END)
           OVER (ORDER BY t.date DESC, t.id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS after_sum
  FROM till_entries t, oldest o
  WHERE (t.date, t.id) >= (o.date, o.id)
),
totals AS (
  SELECT (SELECT COALESCE(SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END), 0) FROM till_entries) AS book_total,
         (SELECT COUNT(*) FROM period) AS kept_count
)
SELECT t.id, t.date, t.direction, t.method, t.amount, t.note, t.ref_type, t.ref_id,
  CASE t.ref_type
    WHEN 'sale' THEN COALESCE(sb.name || ' ' || sp.model, 'Telefon #' || sp.id)
    WHEN 'acquisition' THEN COALESCE(ab.name || ' ' || ap.model, 'Telefon #' || ap.id)
  END AS phone_label,
  CASE t.ref_type WHEN 'sale' THEN sp.imei1 WHEN 'acquisition' THEN ap.imei1 END AS imei,
  n.book_total - COALESCE(l.after_sum, 0) AS balance, n.kept_count
FROM kept k
JOIN later l ON l.id = k.id
JOIN till_entries t ON t.id = k.id
CROSS JOIN totals n
LEFT JOIN sales s ON t.ref_type = 'sale' AND s.id = t.ref_id
LEFT JOIN phones sp ON sp.id = s.phone_id
LEFT JOIN brands sb ON sb.id = sp.brand_id
LEFT JOIN acquisitions a ON t.ref_type = 'acquisition' AND a.id = t.ref_id
LEFT JOIN phones ap ON ap.id = a.phone_id
LEFT JOIN brands ab ON ab.id = ap.brand_id
WHERE $4 = ''
   OR instr(lower(replace(replace(phone_label, char(304), 'i'), char(8490), 'k')), $4) > 0
   OR instr(lower(replace(replace(imei, char(304), 'i'), char(8490), 'k')), $4) > 0
   OR instr(lower(replace(replace(t.note, char(304), 'i'), char(8490), 'k')), $4) > 0
ORDER BY t.date DESC, t.id DESC
