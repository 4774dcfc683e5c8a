// SPDX-License-Identifier: LGPL-3.0-or-later
#include "WindowStream.hpp"

#include <set>
#include <utility>

#include "Messages.hpp"
#include "Text.hpp"
#include "WatchedInput.hpp"
#include "host/StringOutput.hpp"

namespace trxpy {

namespace {

// Windows the engine may finish ahead of the reader. The two threads wake each other for a batch
// of windows, not for each: a full queue lets the engine go on once it is half empty again, and
// the reader is woken when half of it is full, or whenever the engine is about to wait for
// something (input from Python, the engine lock, the reader), so that no window waits for more.
constexpr size_t QUEUE_CAPACITY = 16;
constexpr size_t QUEUE_BATCH = QUEUE_CAPACITY / 2;
// Text the engine passes through outside windows is handed on once this much input has been read
// since the last window, so that a stream without cohorts does not collect in memory.
constexpr size_t TEXT_PIECE_UNITS = size_t(1) << 20;

// The runs not yet ended, so that they can be ended while the interpreter can still run their
// threads' calls into Python. Only touched with the GIL.
std::set<WindowStream*>& liveStreams() {
	static std::set<WindowStream*> streams;
	return streams;
}

}  // namespace

WindowStream::WindowStream(std::shared_ptr<Applicator> applicator, std::unique_ptr<TRX::istream> input,
                           PythonInput* pythonInput, Mode mode)
  : applicator(std::move(applicator))
  , input(std::move(input))
  , pythonInput(pythonInput)
  , mode(mode) {
	liveStreams().insert(this);
}

WindowStream::~WindowStream() {
	liveStreams().erase(this);
	if (worker.joinable()) {
		stop();
		py::gil_scoped_release noGil;
		worker.join();
	}
}

void WindowStream::closeAll() {
	const std::set<WindowStream*> streams = liveStreams();
	for (WindowStream* stream : streams) {
		// A stream another thread is reading at exit is left to that thread.
		if (!stream->reading) {
			stream->close();
		}
	}
}

py::object WindowStream::next() {
	if (done) {
		return py::object();
	}
	if (reading) {
		throw py::value_error("WindowStream already executing");
	}
	if (!worker.joinable()) {
		claim.emplace(*applicator);
		worker = std::thread(&WindowStream::work, this);
	}
	Piece piece;
	{
		reading = true;
		py::gil_scoped_release noGil;
		std::unique_lock<std::mutex> lock(mutex);
		ready.wait(lock, [this] { return !queue.empty() || finished; });
		if (!queue.empty()) {
			piece = std::move(queue.front());
			queue.pop_front();
			if (queue.size() == QUEUE_BATCH) {
				space.notify_one();
			}
		}
	}
	reading = false;
	if (piece.window) {
		logMessages(splitMessages(piece.messages));
		return toPython(piece.window);
	}
	join();
	logMessages(splitMessages(lastMessages));
	if (failure) {
		std::rethrow_exception(std::exchange(failure, nullptr));
	}
	if (pythonInput && pythonInput->error) {
		py::error_already_set raised = std::move(*pythonInput->error);
		pythonInput->error.reset();
		throw raised;
	}
	return py::object();
}

void WindowStream::close() {
	if (reading) {
		throw py::value_error("WindowStream already executing");
	}
	if (worker.joinable()) {
		stop();
	}
	join();
	queue.clear();
}

// Set under the mutex, so that a worker about to wait for space sees it or is woken by it.
void WindowStream::stop() {
	{
		std::lock_guard<std::mutex> lock(mutex);
		cancelled = true;
	}
	space.notify_all();
}

void WindowStream::join() {
	if (worker.joinable()) {
		py::gil_scoped_release noGil;
		worker.join();
	}
	claim.reset();
	done = true;
}

py::object WindowStream::toPython(const std::shared_ptr<WindowView>& window) const {
	switch (mode) {
	case Mode::Windows: return py::cast(window);
	case Mode::Text: return pyText(window->output);
	case Mode::Bytes: return py::bytes(window->output);
	}
	return py::object();
}

void WindowStream::work() {
	std::string messages;
	try {
		messages = runEngine();
	}
	catch (...) {
		failure = std::current_exception();
	}
	std::lock_guard<std::mutex> lock(mutex);
	lastMessages = std::move(messages);
	finished = true;
	ready.notify_all();
}

std::string WindowStream::runEngine() {
	auto engine = applicator->lockEngine();
	// The run leaves a fresh engine behind, without these hooks.
	HookedApplicator& app = applicator->engine();
	const auto& rules = applicator->grammar().rulesByNumber();
	TRX::StringOutput out(mode == Mode::Bytes ? applicator->settings().stream.outputCodepage.c_str() : "UTF-8");
	WatchedInput watched(*input, engine);
	watched.stop = [&] {
		if (watched.unitsRead > TEXT_PIECE_UNITS) {
			watched.unitsRead = 0;
			emitText(out.take(), engine);
		}
		return stopping();
	};
	if (pythonInput) {
		pythonInput->beforePull = [this] { wakeReader(); };
	}
	app.beforeWindow = [&] {
		watched.unitsRead = 0;
		emitText(out.take(), engine);
	};
	app.afterWindow = [&](const TRX::SingleWindow& window) {
		auto view = mode == Mode::Windows && !stopping() ? viewWindow(app, window, rules) : std::make_shared<WindowView>();
		view->output = out.take();
		emit(std::move(view), engine);
	};
	try {
		applicator->run(watched, out.file());
		emitText(out.take(), engine);
	}
	catch (...) {
		failure = std::current_exception();
	}
	return applicator->takeMessages();
}

void WindowStream::emit(std::shared_ptr<WindowView> window, std::unique_lock<std::mutex>& engine) {
	if (stopping()) {
		return;
	}
	Piece piece{std::move(window), applicator->takeMessages()};
	engine.unlock();
	{
		std::unique_lock<std::mutex> lock(mutex);
		if (queue.size() >= QUEUE_CAPACITY) {
			ready.notify_one();
			space.wait(lock, [this] { return queue.size() <= QUEUE_BATCH || cancelled; });
		}
		if (!cancelled) {
			queue.push_back(std::move(piece));
			if (queue.size() == QUEUE_BATCH) {
				ready.notify_one();
			}
		}
	}
	if (!engine.try_lock()) {
		wakeReader();
		engine.lock();
	}
}

void WindowStream::wakeReader() {
	std::lock_guard<std::mutex> lock(mutex);
	if (!queue.empty()) {
		ready.notify_one();
	}
}

void WindowStream::emitText(std::string text, std::unique_lock<std::mutex>& engine) {
	if (text.empty()) {
		return;
	}
	auto view = std::make_shared<WindowView>();
	if (mode == Mode::Windows) {
		view->textAfter = text;
	}
	view->output = std::move(text);
	emit(std::move(view), engine);
}

// Only the worker asks, and only it sets the input's error.
bool WindowStream::stopping() const {
	return cancelled || (pythonInput && pythonInput->error);
}

}  // namespace trxpy
