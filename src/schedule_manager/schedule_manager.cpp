/*
 * Keeps the job file and the cron scheduler in step. An edit is written to the file first and then
 * reaches the registrations; a firing passes through the job closure to the host's spawn function
 * and ends in run_scheduled_job. Where both locks are needed, edit_mutex_ is taken before
 * scheduler_mutex_. The set of running ids is shared with the closures, so it outlives a scheduler
 * swap, and a run begun under the old scheduler still blocks a second one under the new.
 */
#include "schedule_manager/schedule_manager.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include <spdlog/spdlog.h>

namespace vo {
namespace fs = std::filesystem;

namespace {

fs::path choose_config_dir(const std::optional<fs::path>& config_dir) {
  if (config_dir && !config_dir->empty()) return *config_dir;
  std::error_code ec;
  // The error_code form does not throw when the working directory cannot be determined.
  auto cwd = fs::current_path(ec);
  return ec ? fs::path() : cwd;
}

}  // namespace

// Testing and marking happen under one lock, so of two simultaneous firings of a job only one gets
// true.
bool ScheduleManager::RunningJobs::try_begin(const std::string& id) {
  std::lock_guard lock(mutex_);
  return ids_.insert(id).second;
}

void ScheduleManager::RunningJobs::end(const std::string& id) {
  std::lock_guard lock(mutex_);
  ids_.erase(id);
}

Result<std::shared_ptr<ScheduleManager>> ScheduleManager::create(ScheduleHost host,
                                                                 std::optional<fs::path> config_dir,
                                                                 std::shared_ptr<CredentialStore> store) {
  auto scheduler = CronScheduler::start(host.clock);
  if (!scheduler) return scheduler.error();
  // Must be set before host is moved into the manager, since job_closure copies host_ into each
  // registration.
  host.config_dir = choose_config_dir(config_dir);
  auto file = std::make_shared<JobFile>(host.config_dir, std::move(store));
  // The constructor is private, which rules out std::make_shared here.
  return std::shared_ptr<ScheduleManager>(
      new ScheduleManager(std::move(host), std::move(file), std::move(scheduler).value()));
}

ScheduleManager::ScheduleManager(ScheduleHost host, std::shared_ptr<JobFile> file,
                                 std::shared_ptr<CronScheduler> scheduler)
    : host_(std::move(host)),
      file_(std::move(file)),
      running_(std::make_shared<RunningJobs>()),
      scheduler_(std::move(scheduler)) {}

ScheduleManager::~ScheduleManager() { shutdown(); }

ScheduleConfig ScheduleManager::load_config() const { return file_->load(); }

ojson ScheduleManager::public_jobs() const {
  ojson out = ojson::array();
  for (const auto& job : file_->load_without_secrets().jobs) out.push_back(to_public_json(job));
  return out;
}

Result<void> ScheduleManager::save_config(const ScheduleConfig& config) const { return file_->save(config); }

CronScheduler::Callback ScheduleManager::job_closure(const ScheduledJob& job) const {
  // Captures what a run needs, never the manager itself: a manager dropped
  // or a scheduler swapped while a run goes on leaves the run intact.
  return [host = host_, file = file_, running = running_, job]() {
    // The mark is set before the task is spawned, so a firing that comes while the task still
    // waits to start is skipped as well.
    if (!running->try_begin(job.id)) {
      spdlog::info("Scheduled job {} is still running; this firing is skipped", job.id);
      return;
    }
    try {
      host.spawn([host, file, running, job]() {
        // Clears the mark when the task ends, also when the run throws; otherwise later firings of
        // this job would be skipped.
        struct End {
          RunningJobs& running;
          const std::string& id;
          ~End() { running.end(id); }
        } end{*running, job.id};
        // The captured job is const and serves every later firing, so the secrets are filled into
        // a copy made for this run.
        ScheduledJob copy = job;
        file->resolve_secrets(copy);
        run_scheduled_job(host, std::move(copy));
      });
    } catch (const std::exception& e) {
      // When spawn throws without running the task, its End guard never existed, so the mark has
      // to be cleared here.
      running->end(job.id);
      spdlog::error("Scheduled job {} could not be started: {}", job.id, e.what());
    }
  };
}

// Without replace, an existing registration of the same id stays and the new one is added beside
// it. Takes scheduler_mutex_ itself, so the caller must not hold it.
Result<void> ScheduleManager::register_job(const ScheduledJob& job, bool replace) {
  std::lock_guard lock(scheduler_mutex_);
  // The old registration goes first, also when the new expression does not
  // parse: the stored job has been replaced, and the old settings must not
  // fire (and record their outcomes on the new job) any more.
  if (replace) {
    // One id can have several registrations, from repeated schedule_job calls or a file that lists
    // the id twice; all of them go.
    auto [first, last] = registrations_.equal_range(job.id);
    for (auto it = first; it != last; ++it) scheduler_->remove(it->second);
    registrations_.erase(first, last);
  }
  auto schedule = CronSchedule::parse(job.cron_expression);
  if (!schedule) return schedule.error();
  auto id = scheduler_->add(std::move(schedule).value(), job_closure(job));
  if (!id) return id.error();
  registrations_.emplace(job.id, *id);
  return success();
}

Result<void> ScheduleManager::schedule_job(const ScheduledJob& job) { return register_job(job, false); }

void ScheduleManager::init_all_jobs() {
  for (const auto& job : load_config().jobs) {
    auto registered = register_job(job, false);
    if (!registered) {
      std::string line = "Failed to schedule job " + job.id + ": " + registered.error_text() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
}

std::string invalid_schedule_text(const std::string& expression) {
  return "The schedule '" + expression + "' is not a valid cron expression.";
}

Result<void> ScheduleManager::add_job(const ScheduledJob& job) {
  // A job the scheduler cannot run is not stored: it would be listed as
  // active and never fire.
  if (!CronSchedule::parse(job.cron_expression)) return Error(invalid_schedule_text(job.cron_expression));
  // Held over both the save and the registration, so that two edits reach the scheduler in the
  // order they reached the file.
  std::lock_guard edit(edit_mutex_);
  auto saved = file_->edit([&](ScheduleConfig& config) {
    std::erase_if(config.jobs, [&](const ScheduledJob& j) { return j.id == job.id; });
    config.jobs.push_back(job);
    return true;
  });
  if (!saved) return saved;
  return register_job(job, true);
}

Result<void> ScheduleManager::remove_job(const std::string& id) {
  std::lock_guard edit(edit_mutex_);
  auto saved = file_->edit([&](ScheduleConfig& config) {
    std::erase_if(config.jobs, [&](const ScheduledJob& j) { return j.id == id; });
    return true;
  });
  if (!saved) return saved;
  return sync_scheduler_unlocked();
}

Result<void> ScheduleManager::sync_scheduler() {
  std::lock_guard edit(edit_mutex_);
  return sync_scheduler_unlocked();
}

// The caller must hold edit_mutex_. The mutex is not recursive, so remove_job, which already holds
// it, has to call this and not sync_scheduler.
Result<void> ScheduleManager::sync_scheduler_unlocked() {
  {
    std::unique_lock lock(scheduler_mutex_);
    // The old scheduler goes first, so that a removed job cannot fire again
    // even when no new scheduler can be started.
    auto old = scheduler_;
    // Shutting down may block, so the lock is released for it; old keeps the scheduler alive
    // meanwhile.
    lock.unlock();
    old->shutdown();
    lock.lock();
    auto fresh = CronScheduler::start(host_.clock);
    // scheduler_ still points to the stopped scheduler here, so the other members keep an object
    // to work with.
    if (!fresh) return fresh.error();
    scheduler_ = std::move(fresh).value();
    // The stored registration ids belong to the old scheduler and must not be used to remove
    // anything from the new one.
    registrations_.clear();
  }
  // The block above has ended because register_job locks scheduler_mutex_ again for each job.
  for (const auto& job : load_config().jobs) {
    auto registered = register_job(job, false);
    (void)registered;  // silently skipped here; the start-up pass reports them
  }
  return success();
}

// The result tells whether the job was found, not whether the change was saved: if only the write
// fails, it is still true and run_scheduled_job still emits its event.
bool ScheduleManager::record_outcome(const std::string& id, const std::string& last_run,
                                     const std::string& last_status) {
  bool found = false;
  auto saved = file_->edit([&](ScheduleConfig& config) {
    for (auto& job : config.jobs) {
      if (job.id != id) continue;
      job.last_run = last_run;
      job.last_status = last_status;
      found = true;
      return true;
    }
    return false;
  });
  if (!saved) spdlog::warn("The outcome of scheduled job {} was not saved: {}", id, saved.error_text());
  return found;
}

// Copies the pointer under the lock and stops the scheduler outside it. The destructor calls this
// too, so a scheduler may be asked to shut down more than once.
void ScheduleManager::shutdown() {
  std::shared_ptr<CronScheduler> current;
  {
    std::lock_guard lock(scheduler_mutex_);
    current = scheduler_;
  }
  if (current) current->shutdown();
}

std::size_t ScheduleManager::registration_count() const {
  std::lock_guard lock(scheduler_mutex_);
  return scheduler_->size();
}

}  // namespace vo
