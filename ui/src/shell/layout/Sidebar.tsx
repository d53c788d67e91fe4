import { NavLink, useLocation } from "react-router";
import { classNames } from "../classNames";
import { logoUrl } from "../logo";
import { isNavActive, navItems } from "../navItems";
import { useUiStore } from "../store";

/** The left column: the logo and the ten page links; collapses to icons only. */
export function Sidebar() {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const { pathname } = useLocation();
  return (
    <aside
      data-collapsed={collapsed}
      className={classNames(
        "flex h-full shrink-0 flex-col bg-sidebar text-sidebar-fg transition-[width] duration-200",
        collapsed ? "w-[52px]" : "w-[208px]",
      )}
    >
      <div className="flex h-12 shrink-0 items-center gap-2.5 overflow-hidden px-2">
        <img src={logoUrl} alt="KIVO ZADUVA" draggable={false} className="h-9 w-9 shrink-0" />
        {!collapsed && <span className="whitespace-nowrap text-[13px] font-semibold tracking-widest text-white">KIVO ZADUVA</span>}
      </div>
      <nav className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto px-2 py-2">
        {navItems.map(({ path, label, icon: Icon }) => {
          const active = isNavActive(path, pathname);
          return (
            <NavLink
              key={path}
              to={path}
              title={collapsed ? label : undefined}
              aria-label={label}
              aria-current={active ? "page" : undefined}
              className={classNames(
                "flex h-8 shrink-0 items-center gap-2.5 overflow-hidden rounded-[6px] px-2.5 text-[13px] whitespace-nowrap",
                active ? "bg-sidebar-active/20 font-medium text-white" : "hover:bg-white/5 hover:text-white",
              )}
            >
              <Icon size={16} strokeWidth={1.75} className="shrink-0" />
              {!collapsed && <span>{label}</span>}
            </NavLink>
          );
        })}
      </nav>
    </aside>
  );
}
