<?xml version="1.0" encoding="UTF-8"?>
<!-- The invitations that wait for an answer, one entry per meeting (the instances of a
     series together): accept, decline or delete each. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">

        <form class="dialog" id="invitations" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="invitations_list"/>
          <table class="grid invitations">
            <tr><th>Meeting</th><th>When</th><th>Organizer</th><th>Answer</th><th>Delete</th></tr>
            <xsl:for-each select="//invitationslist/invitation/Event">
              <tr class="invitation" data-uid="{@e_uid}">
                <td class="summary">
                  <a class="reply" id="reply-{@e_uid}" href="#" data-id="{//formdata/@id}" data-uid="{@e_uid}" data-calid="{@e_Calid}"><xsl:value-of select="@e_Summary"/></a>
                  <xsl:if test="@compresscount &gt; 1"> (<xsl:value-of select="@compresscount"/>)</xsl:if>
                </td>
                <td class="when">
                  <xsl:call-template name="date"><xsl:with-param name="t" select="StartTime"/></xsl:call-template>
                  <xsl:if test="@e_allday != '1'">
                    <xsl:text> </xsl:text>
                    <xsl:call-template name="clock"><xsl:with-param name="t" select="StartTime"/></xsl:call-template>
                  </xsl:if>
                </td>
                <td class="organizer"><xsl:value-of select="@e_Organizer"/></td>
                <td>
                  <select id="answer-{position()}" name="invitation_response_{position()}">
                    <option value="">-</option>
                    <option class="accept" data-value="response_" data-uid="{@e_uid}" data-rid="all" data-calid="{@e_Calid}" data-value-end="_accept">Accept</option>
                    <option class="decline" data-value="response_" data-uid="{@e_uid}" data-rid="all" data-calid="{@e_Calid}" data-value-end="_decline">Decline</option>
                  </select>
                </td>
                <td><input type="checkbox" id="delete-{position()}" value="on" data-name="invitedelete_" data-uid="{@e_uid}" data-rid="{@e_dtRecurrenceID}" data-calid="{@e_Calid}"/></td>
              </tr>
            </xsl:for-each>
          </table>
          <xsl:if test="not(//invitationslist/invitation)"><p class="empty">No invitations.</p></xsl:if>
          <p><input type="submit" id="save" value="Send"/></p>
          <xsl:call-template name="keys"/>
          <script>
            // A meeting's title opens its reply dialog in this frame.
            document.querySelectorAll("a.reply").forEach(function(a) {
              a.href = "/command.shtml?view=reply_event:main&amp;id=" + encodeURIComponent(a.dataset.id) +
                  "&amp;uid=" + encodeURIComponent(a.dataset.uid) + "&amp;calid=" + encodeURIComponent(a.dataset.calid);
            });
          </script>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
