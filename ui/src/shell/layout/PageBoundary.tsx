import { Component, type ReactNode } from "react";
import { messageOf } from "../../bridge";
import { Button } from "../components/Button";

interface PageBoundaryProps {
  /**
   * The visit of the page area (the location's key): a failure belongs to the visit it happened in,
   * and any later navigation, to another page or to the same one again, forgets it.
   */
  visit: string;
  children: ReactNode;
}

interface PageBoundaryState {
  visit: string;
  failure: { reason: unknown } | null;
}

/**
 * Holds a page that could not be drawn (its chunk did not load, or its module threw) inside the page
 * area, so that the sidebar, the top bar and the status bar stay and every other page still opens.
 * "Tekrar dene", like opening the page again from the sidebar, draws the page afresh, which asks for
 * its chunk again.
 */
export class PageBoundary extends Component<PageBoundaryProps, PageBoundaryState> {
  state: PageBoundaryState = { visit: this.props.visit, failure: null };

  static getDerivedStateFromProps(props: PageBoundaryProps, state: PageBoundaryState): Partial<PageBoundaryState> | null {
    return props.visit === state.visit ? null : { visit: props.visit, failure: null };
  }

  static getDerivedStateFromError(reason: unknown): Partial<PageBoundaryState> {
    return { failure: { reason } };
  }

  render() {
    const { failure } = this.state;
    if (failure === null) return this.props.children;
    return (
      <div className="flex h-full w-full items-center justify-center p-6">
        <div
          role="alert"
          className="flex max-w-[520px] flex-col items-center gap-3 rounded-[8px] border border-destructive/40 bg-destructive/10 px-4 py-3 text-center text-[13px] text-destructive"
        >
          <div>Sayfa yüklenemedi: {messageOf(failure.reason)}</div>
          <Button variant="outline" size="sm" onClick={() => this.setState({ failure: null })}>
            Tekrar dene
          </Button>
        </div>
      </div>
    );
  }
}
