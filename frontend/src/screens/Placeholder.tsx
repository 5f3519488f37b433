// Stands in for a screen that is still to be built.
export function Placeholder({ name }: { name: string }) {
  return (
    <div className="flex flex-1 items-center justify-center" data-testid="screen" data-screen={name}>
      <div className="rounded-lg border border-dashed border-brand-border px-8 py-6 text-center">
        <p className="text-[10px] font-bold uppercase tracking-widest text-brand-text-muted">Screen</p>
        <p className="mt-1 text-lg font-bold text-brand-primary">{name}</p>
      </div>
    </div>
  );
}
