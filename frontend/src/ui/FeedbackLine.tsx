/** One box for the last outcome: an error hides an information text set at the same time. */
export function FeedbackLine({ message, error }: { message: string; error: string }) {
  if (error !== "") {
    return (
      <div className="feedback error" role="alert">
        {error}
      </div>
    );
  }
  if (message !== "") {
    return (
      <div className="feedback" role="status">
        {message}
      </div>
    );
  }
  return null;
}
