SELECT check_key FROM phone_checks WHERE phone_id = $1 AND value = 1
