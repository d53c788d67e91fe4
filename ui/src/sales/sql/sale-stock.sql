-- The partial index on the status keeps the walk to the phones on the shelf; left to itself the
-- planner reads every phone ever bought, newest first, until it has found sixty sellable ones.
-- likely() and unlikely() change no row: they tell the planner that few phones ever bought are on
-- the shelf, so it takes that index without naming it, and the list still works when another
-- program has dropped it.
SELECT p.id,
       COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label,
       p.imei1,
       p.storage_gb,
       p.color,
       p.cosmetic_grade,
       p.region,
       a.price AS purchase_price,
       c.total_cost,
       p.warranty_until
FROM phones p
JOIN acquisitions a ON a.id = p.current_acquisition_id
JOIN v_phone_cost c ON c.acquisition_id = p.current_acquisition_id
LEFT JOIN brands b ON b.id = p.brand_id
WHERE likely(p.deleted_at IS NULL)
  AND unlikely(p.status IN ('in_stock','reserved'))
  AND ($1 = '' OR p.imei1 LIKE $2 OR (b.name || ' ' || p.model) LIKE $2 OR b.name LIKE $2 OR p.color LIKE $2)
ORDER BY p.id DESC
LIMIT 60
