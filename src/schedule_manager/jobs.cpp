// Stored recurring jobs and their cron registration.
namespace vo {}
