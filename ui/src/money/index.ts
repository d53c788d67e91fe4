// The money pages: the dashboard, the till and the archive of closed months.
export { DashboardPage } from "./dashboard/DashboardPage";
export { TillPage } from "./till/TillPage";
export { ReportArchivePage } from "./archive/ReportArchivePage";
