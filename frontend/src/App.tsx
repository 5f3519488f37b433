// The page's root. It holds a plain branded frame until the wizard moves in.
export function App() {
  return (
    <div className="flex h-full w-full flex-col overflow-hidden rounded-lg border border-slate-200 bg-slate-50 text-slate-950 dark:border-slate-800 dark:bg-[#0b1120] dark:text-slate-50">
      <main className="flex flex-1 flex-col items-center justify-center gap-4">
        <img src="logo.png" alt="Vantorel" className="h-24 w-24" draggable={false} />
        <h1 className="text-2xl font-bold" data-testid="product-name">
          Vantorel<span className="text-blue-600 dark:text-blue-500">Orrivel</span>
        </h1>
      </main>
    </div>
  );
}
