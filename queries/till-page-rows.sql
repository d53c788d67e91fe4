WITH book AS (
  SELECT id, date,
         SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END)
           OVER (ORDER BY date ASC, id ASC ROWS UNBOUNDED PRECEDING) AS balance
  FROM till_entries
),
kept AS (
  SELECT id, balance, COUNT(*) OVER () AS kept_count
  FROM book
  WHERE CASE $1 WHEN 'today' THEN substr(date, 1, 10) = $2
                WHEN 'week' THEN substr(date, 1, 10) >= $3
                WHEN 'month' THEN substr(date, 1, 7) = substr($2, 1, 7)
                ELSE 1 END
  ORDER BY date DESC, id DESC
  LIMIT $5
)
SELECT t.id, t.date, t.direction, t.method, t.amount, t.note, t.ref_type, t.ref_id,
  CASE t.ref_type
    WHEN 'sale' THEN COALESCE(sb.name || ' ' || sp.model, 'Telefon #' || sp.id)
    WHEN 'acquisition' THEN COALESCE(ab.name || ' ' || ap.model, 'Telefon #' || ap.id)
  END AS phone_label,
  CASE t.ref_type WHEN 'sale' THEN sp.imei1 WHEN 'acquisition' THEN ap.imei1 END AS imei,
  k.balance, k.kept_count
FROM kept k
JOIN till_entries t ON t.id = k.id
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
