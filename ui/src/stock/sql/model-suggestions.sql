SELECT DISTINCT model FROM phones WHERE model IS NOT NULL AND model != '' ORDER BY model
