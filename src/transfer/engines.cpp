// Export and migration engines.
namespace vo {}
