// Every handler of the route table (routes.cpp), grouped as the files that define them.
#pragma once

#include "server/api/api.h"

namespace server::api {

// stock.cpp: the server and the stock reads.
Reply info(const ApiState& state, const ApiRequest& request);
Reply ping(const ApiState& state, const ApiRequest& request);
// Shares its name with the function in endpoints.h; the parameters tell them apart. That one takes
// a pool and gives an Answer, this one takes the framed request and gives a Reply.
Reply list_brands(const ApiState& state, const ApiRequest& request);
Reply list_phones(const ApiState& state, const ApiRequest& request);
Reply status_counts(const ApiState& state, const ApiRequest& request);
// The frame has parsed {id} before the handler runs, so text that is no 64-bit integer was already
// refused with 400.
Reply get_phone(const ApiState& state, const ApiRequest& request);
Reply list_expenses(const ApiState& state, const ApiRequest& request);

// money.cpp: the money reads.
Reply dashboard(const ApiState& state, const ApiRequest& request);
// Goes through the Answer function of the same name, since its body joins the results of two
// statements.
Reply monthly_profit(const ApiState& state, const ApiRequest& request);
Reply daily_profit(const ApiState& state, const ApiRequest& request);
Reply recent_activity(const ApiState& state, const ApiRequest& request);
Reply till_summary(const ApiState& state, const ApiRequest& request);
Reply daily_report(const ApiState& state, const ApiRequest& request);
Reply till_entries(const ApiState& state, const ApiRequest& request);
Reply warranty(const ApiState& state, const ApiRequest& request);
Reply pending_payments(const ApiState& state, const ApiRequest& request);

// writes.cpp: the writes.
Reply update_tag(const ApiState& state, const ApiRequest& request);
Reply update_imei(const ApiState& state, const ApiRequest& request);
Reply create_purchase(const ApiState& state, const ApiRequest& request);
Reply create_sale(const ApiState& state, const ApiRequest& request);
Reply create_payment(const ApiState& state, const ApiRequest& request);
Reply create_expense(const ApiState& state, const ApiRequest& request);
// ExpenseUpdateBody holds only a category and an amount, so an update names no other phone or
// purchase for the expense.
Reply update_expense(const ApiState& state, const ApiRequest& request);
Reply delete_expense(const ApiState& state, const ApiRequest& request);
Reply create_till_entry(const ApiState& state, const ApiRequest& request);

// pair.cpp: pairing a new device.
Reply pair(const ApiState& state, const ApiRequest& request);

}  // namespace server::api
