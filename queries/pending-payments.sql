SELECT s.id, s.phone_id,
  COALESCE(s.contact_name, c.full_name) AS customer_name,
  COALESCE(s.contact_phone, c.phone_number) AS customer_phone,
  COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label,
  s.price, s.amount_paid, (s.price - s.amount_paid) AS remaining
FROM sales s
JOIN phones p ON p.id = s.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
LEFT JOIN contacts c ON c.id = s.contact_id
WHERE s.deleted_at IS NULL AND s.amount_paid < s.price
ORDER BY remaining ASC
