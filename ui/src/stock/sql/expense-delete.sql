UPDATE expenses SET deleted_at = datetime('now','localtime') WHERE id = $1
